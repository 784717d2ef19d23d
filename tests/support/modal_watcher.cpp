#include "support/modal_watcher.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>

#include <memory>

namespace {

ModalWatcher::Action answer(std::vector<SeenBox>& seen, std::function<bool(QMessageBox&, QAbstractButton&)> chosen,
                            ModalWatcher::Action otherwise) {
    return [&seen, chosen = std::move(chosen), otherwise = std::move(otherwise)](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box) return otherwise ? otherwise(modal) : false;
        seen.push_back({box->windowTitle(), box->text(), box->icon(), box->textFormat()});
        for (QAbstractButton* button : box->buttons()) {
            if (!chosen(*box, *button)) continue;
            button->click();
            return true;
        }
        box->reject(); // no such button: the test sees the box and goes on
        return true;
    };
}

} // namespace

ModalWatcher::ModalWatcher(Action action) : action_(std::move(action)) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
    timer_.start();
}

void ModalWatcher::tick() {
    // The action runs from a timer of its own: a timer never fires inside its
    // own slot, and an action may open a modal loop (a box) that needs answering.
    if (pending_) return;
    pending_ = true;
    QTimer::singleShot(0, this, [this] {
        pending_ = false;
        QWidget* modal = QApplication::activeModalWidget();
        // A box answered closes at once; a dialog the action leaves open is acted on again.
        if (modal && modal->isVisible()) action_(modal);
    });
}

ModalWatcher::Action answer_boxes(std::vector<SeenBox>& seen, QMessageBox::ButtonRole role,
                                  ModalWatcher::Action otherwise) {
    return answer(seen, [role](QMessageBox& box, QAbstractButton& button) { return box.buttonRole(&button) == role; },
                  std::move(otherwise));
}

ModalWatcher::Action answer_boxes(std::vector<SeenBox>& seen, const QString& button_text,
                                  ModalWatcher::Action otherwise) {
    return answer(seen, [button_text](QMessageBox&, QAbstractButton& button) { return button.text() == button_text; },
                  std::move(otherwise));
}

std::vector<SeenBox> click_answering(QAbstractButton* button, QMessageBox::ButtonRole role) {
    std::vector<SeenBox> seen;
    ModalWatcher watcher(answer_boxes(seen, role));
    button->click();
    return seen;
}

bool choose_in_file_dialog(QWidget* modal, const std::string& path) {
    auto* files = qobject_cast<QFileDialog*>(modal);
    if (!files) return false;
    if (path.empty()) {
        files->reject();
        return true;
    }
    // Typed into the name field, as a user would.
    auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!name) {
        files->reject(); // a test that expects a file then fails on what follows
        return true;
    }
    name->setText(QString::fromStdString(path));
    static_cast<QDialog*>(files)->accept();
    return true;
}
