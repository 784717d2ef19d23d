/*
 * Installs itself as an event filter on the application object, so it sees events for every object
 * in the process. The first Show of a dialog whose modality is not NonModal disarms it and queues
 * the action onto that dialog. ran() then reports that the action was invoked, and the driver must
 * still exist when that queued call runs, since the call captures this.
 */
#include "modal_driver.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtWidgets/QDialog>

ModalDriver::ModalDriver(Action action) : action_(std::move(action)) {
    QCoreApplication::instance()->installEventFilter(this);
}

ModalDriver::~ModalDriver() {
    if (QCoreApplication* application = QCoreApplication::instance()) application->removeEventFilter(this);
}

bool ModalDriver::eventFilter(QObject* watched, QEvent* event) {
    auto* dialog = qobject_cast<QDialog*>(watched);
    if (armed_ && event->type() == QEvent::Show && dialog && dialog->windowModality() != Qt::NonModal) {
        // Disarming before the call is queued means a second modal dialog, or a repeated Show of
        // the same one, is left alone.
        armed_ = false;
        // Queued: the dialog finishes showing and enters its loop first.
        QMetaObject::invokeMethod(
            dialog,
            [this, dialog] {
                ran_ = true;
                action_(*dialog);
            },
            Qt::QueuedConnection);
    }
    // Returning false lets every event reach its target unchanged, so watching never alters the
    // dialog.
    return false;
}
