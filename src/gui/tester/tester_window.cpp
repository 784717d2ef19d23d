/*
 * Shows what the driver library reports for one alias, opens it, and re-reads its digital ports
 * and single readings every refresh_ms into a text view. The constructor runs show_identity, which
 * reads the configuration and keeps the raw type name. It then runs open_device, which uses that
 * name to size ports_, port_bits_ and inputs_, and starts acquisition. refresh formats both
 * readings, and show_readings rewrites only changed lines while keeping scroll and selection.
 * close_device stops the timer and closes the driver once, from closeEvent or the destructor.
 */
#include "tester_window.h"

#include <iconv.h>

#include <QApplication>
#include <QCloseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTime>
#include <QTranslator>
#include <algorithm>
#include <array>
#include <vector>

#include "ui_Tester.h"
#include "zorek_lyn36.h"

namespace {

constexpr int refresh_ms = 500;
// Single readings take at most this many inputs.
constexpr unsigned int most_inputs = 32;
constexpr unsigned int language_parameter = 350;
constexpr double czech = 0;

// The library's texts are Windows-1250; anything iconv cannot take shows as '?'.
QString from_cp1250(const char* text) {
    // A writable copy, because iconv advances a non-const input pointer.
    std::string in(text);
    iconv_t converter = iconv_open("UTF-8", "CP1250");
    if (converter == reinterpret_cast<iconv_t>(-1)) return QString::fromLatin1(text);
    // Each CP1250 byte becomes at most three UTF-8 bytes, so 3n + 1 leaves room; 10 input bytes
    // get 31.
    std::string out(in.size() * 3 + 1, '\0');
    char* from = in.data();
    size_t from_left = in.size();
    char* to = out.data();
    size_t to_left = out.size();
    // When iconv stops on a byte it cannot take, it has already advanced past what it converted.
    // The loop writes '?' for that byte and resumes after it.
    while (from_left > 0 && iconv(converter, &from, &from_left, &to, &to_left) == static_cast<size_t>(-1)) {
        if (to_left == 0) break;
        *to++ = '?';
        --to_left;
        ++from;
        --from_left;
    }
    iconv_close(converter);
    // Drops the unused tail, keeping only the bytes written.
    out.resize(out.size() - to_left);
    return QString::fromUtf8(out);
}

// A number item of a device type; 0 when the type lacks it or the call fails.
unsigned int type_item(const std::string& type_name, int what) {
    double number = 0;
    std::array<char, ZK_TEXT_SIZE> text{};
    int type = 0;
    // A call whose type has bit 0 clear counts as missing, like a failing call.
    if (Zk_Get_Info_DeviceType(type_name.c_str(), what, &number, text.data(), &type) != 0 || !(type & 1)) return 0;
    // Zero, negative, 1e6 or more, and NaN all give 0, so the cast never sees an out-of-range
    // value.
    return number > 0 && number < 1e6 ? static_cast<unsigned int>(number) : 0;
}

QString state_text(double state) {
    // Truncated toward zero, so 1.7 shows as state 1; anything outside 0 to 3 falls to the default
    // text.
    switch (static_cast<int>(state)) {
    case 0: return QObject::tr("device is not connected");
    case 1: return QObject::tr("device is connected and available");
    case 2: return QObject::tr("device is connected and occupied");
    case 3: return QObject::tr("unknown device");
    default: return QObject::tr("no configured device of this name");
    }
}

QString bits_of(zk_u32 value, unsigned int bits) {
    QString text;
    // Most significant bit first, with a space after every four bits counted from bit 0. 0x5A with
    // 8 bits gives "0101 1010", and 0b101101 with 6 bits gives "10 1101".
    for (unsigned int b = bits; b-- > 0;) {
        text += (value >> b & 1) ? QLatin1Char('1') : QLatin1Char('0');
        if (b % 4 == 0 && b > 0) text += QLatin1Char(' ');
    }
    return text;
}

// A place in a text by line and column: what stays for the reader when
// the lines before it change their length.
struct TextPlace {
    int line;
    int column;
};

TextPlace place_of(const QTextDocument& document, int position) {
    const QTextBlock block = document.findBlock(position);
    return {block.blockNumber(), position - block.position()};
}

// The place's position, moved back to the end of a shorter line or text.
int position_at(const QTextDocument& document, TextPlace place) {
    const QTextBlock block = document.findBlockByNumber(place.line);
    // A line beyond the new text goes to the end; characterCount includes the final paragraph
    // separator, hence minus one.
    if (!block.isValid()) return document.characterCount() - 1;
    // block.length() includes the separator, so column 9 on a five-character line lands at its
    // end, column 5.
    return block.position() + std::min(place.column, block.length() - 1);
}

} // namespace

// Outside any namespace, as the resource's initializer is.
static void init_tester_resources() { Q_INIT_RESOURCE(tester_translations); }

void apply_configured_language() {
    init_tester_resources();
    unsigned int count = 0;
    // The count is not used; the call is made for the configuration it reads.
    Zk_Get_Number_Of_Devices(&count);
    double language = 0;
    std::array<char, ZK_TEXT_SIZE> text{};
    int type = 0;
    // Without a readable language parameter, neither the library nor the translators change.
    if (Zk_Get_Parameters(0, language_parameter, &language, text.data(), &type) != 0 || !(type & 1)) return;
    Zk_Set_Parameters(0, language_parameter, language, nullptr, 1, 0);
    if (language != czech) return;
    // The tester carries its own copies: it links nothing of the driver's Qt side.
    for (const char* file : {":/tester_translations/cs_cz.qm", ":/tester_translations/qt_cs.qm"}) {
        // Parented to the application, so each translator lives as long as qApp; a file that fails
        // to load leaves its translator uninstalled.
        auto* translator = new QTranslator(qApp);
        if (translator->load(QString::fromLatin1(file))) QCoreApplication::installTranslator(translator);
    }
}

TesterWindow::TesterWindow(std::string alias, QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::Tester>()), alias_(std::move(alias)) {
    ui_->setupUi(this);
    // The readings are rewritten every half second: no undo history to grow.
    ui_->readings->setUndoRedoEnabled(false);
    connect(ui_->btn_close, &QPushButton::clicked, this, &QWidget::close);
    show_identity();
    open_device();
    // A device that failed to open gets no timer: the view keeps the decoded error, and exit_code
    // reports 1.
    if (!opened_) return;
    // One refresh before the timer starts, so readings appear without waiting refresh_ms.
    refresh();
    timer_.setInterval(refresh_ms);
    connect(&timer_, &QTimer::timeout, this, &TesterWindow::refresh);
    timer_.start();
}

TesterWindow::~TesterWindow() { close_device(); }

QString TesterWindow::decoded(int code) {
    std::array<char, ZK_TEXT_SIZE> function{}, message{};
    Zk_Get_ErrorMessage(static_cast<unsigned int>(code), function.data(), message.data());
    // For example, function F, message M and code 7 give "F: M (7)".
    return QStringLiteral("%1: %2 (%3)").arg(from_cp1250(function.data()), from_cp1250(message.data())).arg(code);
}

void TesterWindow::show_identity() {
    // The alias queries answer from the configuration this call reads.
    unsigned int count = 0;
    Zk_Get_Number_Of_Devices(&count);
    ui_->alias->setText(QString::fromUtf8(alias_));
    std::array<char, ZK_TEXT_SIZE> text{};
    int type = 0;
    if (Zk_Get_Info_DeviceName(alias_.c_str(), 1, nullptr, text.data(), &type) == 0) {
        // Kept undecoded, as open_device hands it back to the library's type queries.
        type_name_ = text.data();
        ui_->type->setText(from_cp1250(text.data()));
    }
    // Cleared so that no bytes of the longer type name can remain behind the serial text.
    text.fill(0);
    if (Zk_Get_Info_DeviceName(alias_.c_str(), 4, nullptr, text.data(), &type) == 0)
        ui_->serial->setText(from_cp1250(text.data()));
    // Preset so that a failing state query shows the default text of state_text.
    double state = 4;
    Zk_Get_Info_DeviceName(alias_.c_str(), 2, &state, nullptr, &type);
    ui_->state->setText(QStringLiteral("%1 (%2)").arg(static_cast<int>(state)).arg(state_text(state)));
}

void TesterWindow::open_device() {
    const int result = Zk_Init_Driver(&handle_, alias_.c_str());
    // On failure opened_ stays false, so close_device never touches handle_.
    if (result != 0) {
        ui_->readings->setPlainText(decoded(result));
        return;
    }
    opened_ = true;
    ports_ = type_item(type_name_, 1301);
    // Capped at 32, as bits_of shifts a zk_u32 by at most bits - 1.
    port_bits_ = std::min(type_item(type_name_, 1302), 32u);
    // The smallest of two type items and most_inputs; a missing item gives 0, and then no single
    // readings at all.
    inputs_ = std::min({type_item(type_name_, 2101), type_item(type_name_, 2010), most_inputs});
    if (inputs_ == 0) return;
    int code = 0;
    // Stops at the first failing call, and a failure also skips starting acquisition.
    for (unsigned int i = 0; i < inputs_ && code == 0; ++i)
        code = Zk_Config_Acquisition(handle_, i, 0, i, static_cast<int>(inputs_));
    if (code == 0) code = Zk_Start_Acquisition(handle_, 1);
    // The constructor's first refresh overwrites this status, clearing it when both readings
    // succeed.
    if (code != 0) ui_->status->setText(decoded(code));
}

void TesterWindow::refresh() {
    QString text;
    QString failure;
    if (ports_ > 0) {
        std::vector<zk_u32> values(ports_);
        const int code = Zk_Get_DI(handle_, 0, values.data(), ports_);
        text += QObject::tr("Digital inputs:") + QLatin1Char('\n');
        if (code != 0) failure = decoded(code);
        else
            for (unsigned int p = 0; p < ports_; ++p)
                text += QStringLiteral("  %1: 0x%2  %3\n")
                            .arg(p)
                            .arg(values[p], 2, 16, QLatin1Char('0'))
                            .arg(bits_of(values[p], port_bits_));
    }
    if (inputs_ > 0) {
        std::vector<zk_u32> values(inputs_);
        const int code = Zk_Get_SingleAcquisition(handle_, values.data(), inputs_);
        text += QObject::tr("Single readings (range 0):") + QLatin1Char('\n');
        // Both failures are kept, joined by "; ", so one does not hide the other.
        if (code != 0) failure += (failure.isEmpty() ? QString() : QStringLiteral("; ")) + decoded(code);
        else
            for (unsigned int i = 0; i < inputs_; ++i)
                text += QStringLiteral("  %1: %2  0x%3\n").arg(i).arg(values[i]).arg(values[i], 4, 16, QLatin1Char('0'));
    }
    show_readings(text);
    // A clean refresh clears the status; a failure is stamped with the time of the refresh.
    ui_->status->setText(failure.isEmpty() ? QString()
                                           : QTime::currentTime().toString(QStringLiteral("HH:mm:ss ")) + failure);
}

void TesterWindow::show_readings(const QString& text) {
    QPlainTextEdit& view = *ui_->readings;
    QTextDocument& document = *view.document();
    // Unchanged text leaves the view alone, so selection and scrolling are not touched at all.
    if (view.toPlainText() == text) return;
    // Where the user looks and what they selected stay, by line and column,
    // while the lines change.
    const int vertical = view.verticalScrollBar()->value();
    const int horizontal = view.horizontalScrollBar()->value();
    const QTextCursor selection = view.textCursor();
    // Anchor and position are kept apart so that a selection made backwards keeps its direction.
    const TextPlace anchor = place_of(document, selection.anchor());
    const TextPlace position = place_of(document, selection.position());
    // Every line of text ends in a newline, so split yields a trailing empty string that matches
    // the document's last, empty block.
    const QStringList lines = text.split(QLatin1Char('\n'));
    QTextCursor editing(&document);
    editing.beginEditBlock();
    // A different line count rewrites the whole document; only an equal count lets each block be
    // paired with its line.
    if (document.blockCount() != lines.size()) {
        editing.select(QTextCursor::Document);
        editing.insertText(text);
    } else {
        // Line by line, only where a line changed.
        QTextBlock block = document.firstBlock();
        for (const QString& line : lines) {
            // Taken before this block is edited, so the walk goes on to the next line.
            const QTextBlock next = block.next();
            if (block.text() != line) {
                QTextCursor changing(block);
                // Selects to the end of the block, without its separator, so only that line's text
                // is replaced.
                changing.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
                changing.insertText(line);
            }
            block = next;
        }
    }
    editing.endEditBlock();
    QTextCursor restored(&document);
    // Anchor first, then the position with KeepAnchor, rebuilding the selection in its direction
    // and clamped to the new lines.
    restored.setPosition(position_at(document, anchor));
    restored.setPosition(position_at(document, position), QTextCursor::KeepAnchor);
    view.setTextCursor(restored);
    // Restored after setTextCursor, which may have scrolled the view to the cursor.
    view.verticalScrollBar()->setValue(vertical);
    view.horizontalScrollBar()->setValue(horizontal);
}

QString TesterWindow::readings_text() const { return ui_->readings->toPlainText(); }

QString TesterWindow::status_text() const { return ui_->status->text(); }

void TesterWindow::close_device() {
    // Stopped first, so no refresh runs on a closed handle, even when the device never opened.
    timer_.stop();
    // closed_ makes the second call, from closeEvent and then the destructor, do nothing.
    if (!opened_ || closed_) return;
    closed_ = true;
    Zk_Stop_Acquisition(handle_);
    Zk_Close_Driver(handle_);
}

void TesterWindow::closeEvent(QCloseEvent* event) {
    close_device();
    event->accept();
}
