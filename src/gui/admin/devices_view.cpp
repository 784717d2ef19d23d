#include "gui/admin/devices_view.h"

DevicesView::DevicesView(QWidget* parent) : QTreeView(parent) {}

bool DevicesView::start_edit(const QModelIndex& index) {
    drop_waiting_edit();
    return edit(index, QAbstractItemView::AllEditTriggers, nullptr);
}

void DevicesView::drop_waiting_edit() {
    // The view drops a click's waiting edit whenever it is asked to edit
    // because the current row changed; that is not one of this view's edit
    // triggers, so nothing opens.
    const QModelIndex current = currentIndex();
    if (current.isValid() && !indexWidget(current)) edit(current, QAbstractItemView::CurrentChanged, nullptr);
}
