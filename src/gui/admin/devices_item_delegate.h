#pragma once
// The editor of an alias row in the device tree: a line edit that takes only
// the characters an alias may hold, and knows whether an edit that Enter
// started is still open.
#include <QtWidgets/QStyledItemDelegate>

#include "core/alias_names.h"

class DevicesItemDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit DevicesItemDelegate(QObject* parent);
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;

    bool editing = false; // an edit started by Enter or Return is open

Q_SIGNALS:
    // A paste made a name the library refuses; its editor is closed.
    void alias_refused(AliasNameProblem problem);

private Q_SLOTS:
    void on_close_editor();
    void on_paste_refused(QWidget* editor, AliasNameProblem problem);
};

// What an alias typed in the tree may be: a letter, digit or "_", then
// letters, digits, "_" and "-".
inline constexpr const char* alias_pattern = "[a-zA-Z0-9_][a-zA-Z0-9_-]*";
