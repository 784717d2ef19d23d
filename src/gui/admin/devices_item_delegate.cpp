/*
 * Gives every edited item an AliasEditor and turns its refused pastes into a closed editor plus
 * alias_refused; editing is cleared whenever any editor closes.
 */
#include "gui/admin/devices_item_delegate.h"

#include "gui/admin/alias_editor.h"

DevicesItemDelegate::DevicesItemDelegate(QObject* parent) : QStyledItemDelegate(parent) {
    connect(this, &QAbstractItemDelegate::closeEditor, this, &DevicesItemDelegate::on_close_editor);
}

QWidget* DevicesItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const {
    auto* editor = new AliasEditor(parent);
    connect(editor, &AliasEditor::paste_refused, this, &DevicesItemDelegate::on_paste_refused);
    return editor;
}

// Cleared on every close, committed or not.
void DevicesItemDelegate::on_close_editor() { editing = false; }

void DevicesItemDelegate::on_paste_refused(QWidget* editor, AliasNameProblem problem) {
    // The edit ends with the old name, as when a typed name is refused.
    Q_EMIT closeEditor(editor, QAbstractItemDelegate::NoHint);
    Q_EMIT alias_refused(problem);
}
