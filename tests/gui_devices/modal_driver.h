#pragma once
// Drives the next modal dialog the event loop shows: the action runs from the
// event loop once the dialog is on screen, as a user's would.
#include <functional>

#include <QtCore/QObject>

class QDialog;

class ModalDriver : public QObject {
public:
    using Action = std::function<void(QDialog& dialog)>;
    // Watches the application object (which must exist) until a modal dialog shows.
    explicit ModalDriver(Action action);
    ~ModalDriver() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool ran() const { return ran_; }

private:
    Action action_;
    bool armed_ = true;
    bool ran_ = false;
};
