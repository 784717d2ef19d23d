/*
 * A line edit for alias names that sends every paste path (paste keys, the menu's Paste,
 * middle-click and drops from elsewhere) through a check of the whole resulting name, emitting
 * paste_refused instead of changing the text when the check fails. Typed input is held by the
 * length limit and the alias pattern validator.
 */
#include "gui/admin/alias_editor.h"

#include <QtCore/QMimeData>
#include <QtCore/QRegularExpression>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QRegularExpressionValidator>
#include <QtWidgets/QMenu>

#include <string>

#include "gui/admin/devices_item_delegate.h"

namespace {

QString clipboard_text(QClipboard::Mode mode) { return QGuiApplication::clipboard()->text(mode); }

} // namespace

AliasEditor::AliasEditor(QWidget* parent) : QLineEdit(parent) {
    // The pattern takes single-byte characters only: characters are bytes here.
    setMaxLength(static_cast<int>(alias_name_bytes));
    setValidator(new QRegularExpressionValidator(QRegularExpression(QString::fromLatin1(alias_pattern)), this));
}

// The name is built as the paste would leave it: a selection is replaced, otherwise the text goes
// in at the cursor, so "ab" plus "x" at position 1 checks "axb".
void AliasEditor::paste_text(const QString& text) {
    QString name = this->text();
    int at = cursorPosition();
    if (hasSelectedText()) {
        at = selectionStart();
        name.remove(at, selectedText().size());
    }
    name.insert(at, text);
    const AliasNameProblem problem = alias_name_problem(name.toStdString());
    if (problem != AliasNameProblem::none) {
        Q_EMIT paste_refused(this, problem);
        return;
    }
    // Other characters the pattern refuses leave the text as it was, as when typed.
    insert(text);
}

void AliasEditor::keyPressEvent(QKeyEvent* event) {
    if (!isReadOnly() && event->matches(QKeySequence::Paste)) {
        // Ctrl+Shift+Insert pastes the selection on X11, as the line edit does.
        const bool selection = event->key() == Qt::Key_Insert &&
                               event->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier) &&
                               QGuiApplication::clipboard()->supportsSelection();
        paste_text(clipboard_text(selection ? QClipboard::Selection : QClipboard::Clipboard));
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void AliasEditor::mouseReleaseEvent(QMouseEvent* event) {
    if (!isReadOnly() && event->button() == Qt::MiddleButton && QGuiApplication::clipboard()->supportsSelection()) {
        // The selection is dropped first, so paste_text checks, and insert makes, a plain
        // insertion at the cursor rather than a replacement of the selected text.
        deselect();
        paste_text(clipboard_text(QClipboard::Selection));
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void AliasEditor::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createStandardContextMenu();
    // The standard menu's Paste is found by its object name and rewired to paste_text, so it
    // passes the same check as the keys.
    if (auto* paste = menu->findChild<QAction*>(QStringLiteral("edit-paste"))) {
        disconnect(paste, &QAction::triggered, this, &QLineEdit::paste);
        connect(paste, &QAction::triggered, this, [this] { paste_text(clipboard_text(QClipboard::Clipboard)); });
    }
    // The menu deletes itself once closed, since popup returns at once.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void AliasEditor::dropEvent(QDropEvent* event) {
    // Text moved within the editor keeps the name's length and characters.
    if (!isReadOnly() && event->source() != this && event->mimeData()->hasText()) {
        // The dropped text is checked joined to the end of the current text, whatever the drop
        // position.
        const AliasNameProblem problem = alias_name_problem((text() + event->mimeData()->text()).toStdString());
        if (problem != AliasNameProblem::none) {
            // Ignoring the event leaves the text unchanged.
            event->ignore();
            Q_EMIT paste_refused(this, problem);
            return;
        }
    }
    QLineEdit::dropEvent(event);
}
