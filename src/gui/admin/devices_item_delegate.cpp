#include "gui/admin/devices_item_delegate.h"

#include <QtCore/QRegularExpression>
#include <QtGui/QRegularExpressionValidator>
#include <QtWidgets/QLineEdit>

#include "core/alias_names.h"

DevicesItemDelegate::DevicesItemDelegate(QObject* parent) : QStyledItemDelegate(parent) {
    connect(this, &QAbstractItemDelegate::closeEditor, this, &DevicesItemDelegate::on_close_editor);
}

QWidget* DevicesItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const {
    auto* editor = new QLineEdit(parent);
    // The pattern takes single-byte characters only: characters are bytes here.
    editor->setMaxLength(static_cast<int>(alias_name_bytes));
    editor->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QString::fromLatin1(alias_pattern)), editor));
    return editor;
}

void DevicesItemDelegate::on_close_editor() { editing = false; }
