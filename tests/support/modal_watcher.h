#pragma once
// Acts on the application's active modal widget from a timer, while the code
// under test runs its own modal loop: records message boxes and presses
// their buttons, or does what a test wants with a dialog.
#include <QtCore/QObject>
#include <QtCore/QTimer>
#include <QtWidgets/QMessageBox>

#include <functional>
#include <string>
#include <vector>

class QAbstractButton;

// What a message box showed.
struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    Qt::TextFormat format = Qt::AutoText;
};

class ModalWatcher : public QObject {
public:
    // Gets the active modal widget at every tick while one is shown;
    // returns whether it acted.
    using Action = std::function<bool(QWidget* modal)>;
    explicit ModalWatcher(Action action);

private:
    void tick();

    Action action_;
    QTimer timer_;
    bool pending_ = false;
};

// An action for message boxes: records each into seen and presses its button
// of role (or, with a text, the button showing that text). Other widgets: the
// next action, if any.
ModalWatcher::Action answer_boxes(std::vector<SeenBox>& seen, QMessageBox::ButtonRole role,
                                  ModalWatcher::Action otherwise = {});
ModalWatcher::Action answer_boxes(std::vector<SeenBox>& seen, const QString& button_text,
                                  ModalWatcher::Action otherwise = {});

// Clicks button, answering each message box it shows with the button of role;
// the boxes seen.
std::vector<SeenBox> click_answering(QAbstractButton* button, QMessageBox::ButtonRole role = QMessageBox::AcceptRole);

// When modal is a file dialog: types path into its name field and accepts,
// or rejects it for an empty path; else false. A dialog may take a tick to
// follow a path into its directory, so a watcher repeats this until it closes.
bool choose_in_file_dialog(QWidget* modal, const std::string& path);
