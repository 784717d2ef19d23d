// Build tool: fails when a translatable text of a designer form has no
// finished Czech translation in the catalog's Qt form (.ts, as po_to_ts writes
// it). Texts marked notr="true" are not translated and not checked.
//
//   form_texts_check <catalog.ts> <form.ui>...
#include <QtCore/QFile>
#include <QtCore/QSet>
#include <QtCore/QXmlStreamReader>

#include <cstdio>

namespace {

// Reads the whole file into contents. On failure it reports the name and returns false, leaving
// contents unchanged.
bool read(const QString& name, QByteArray& contents) {
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "form_texts_check: cannot read %s\n", qPrintable(name));
        return false;
    }
    contents = file.readAll();
    return true;
}

// The sources of the catalog's finished messages.
QSet<QString> translated_sources(const QByteArray& catalog) {
    QSet<QString> sources;
    QXmlStreamReader xml(catalog);
    QString source;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        if (xml.name() == u"source") {
            source = xml.readElementText();
        } else if (xml.name() == u"translation") {
            const bool unfinished = xml.attributes().value(QLatin1String("type")) == u"unfinished";
            if (!xml.readElementText().isEmpty() && !unfinished) sources.insert(source);
        }
    }
    return sources;
}

} // namespace

// Every form is checked before exiting, so all missing texts are reported at once. Exits with 2 on
// wrong usage, with 1 when a file is unreadable or malformed or any text lacks a translation, else
// with 0.
int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: form_texts_check <catalog.ts> <form.ui>...\n");
        return 2;
    }
    QByteArray catalog;
    if (!read(QString::fromLocal8Bit(argv[1]), catalog)) return 1;
    const QSet<QString> translated = translated_sources(catalog);
    int missing = 0;
    for (int i = 2; i < argc; ++i) {
        const QString form = QString::fromLocal8Bit(argv[i]);
        QByteArray contents;
        if (!read(form, contents)) return 1;
        QXmlStreamReader xml(contents);
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != u"string") continue;
            const bool untranslated = xml.attributes().value(QLatin1String("notr")) == u"true";
            // The line number is read before readElementText, which moves the reader to the end of
            // the element.
            const qint64 line = xml.lineNumber();
            const QString text = xml.readElementText();
            // Empty strings have nothing to translate and are skipped.
            if (untranslated || text.isEmpty() || translated.contains(text)) continue;
            std::fprintf(stderr, "%s:%lld: no Czech translation of \"%s\"\n", qPrintable(form),
                         static_cast<long long>(line), text.toUtf8().constData());
            ++missing;
        }
        // A form that is not well-formed XML stops the check, even if texts were already reported.
        if (xml.hasError()) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(form), qPrintable(xml.errorString()));
            return 1;
        }
    }
    return missing ? 1 : 0;
}
