#pragma once
// The tree of buses, devices and aliases. A click on the selected row opens
// its editor only after the double-click interval, and until then the view
// refuses every other edit ("edit: editing failed"). Return in between opens
// the editor at once, and a rebuilt tree drops the wait with its rows.
#include <QtWidgets/QTreeView>

class DevicesView : public QTreeView {
    Q_OBJECT

public:
    explicit DevicesView(QWidget* parent = nullptr);

    // Opens the editor of index at once; false when the row cannot be edited.
    bool start_edit(const QModelIndex& index);
    // Drops the edit a click on the current row still waits to open.
    void drop_waiting_edit();
};
