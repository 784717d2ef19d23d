/*
 * Wraps the action that records and answers message boxes, so that each message box is first saved
 * as a numbered picture; other modal widgets go to the same answer without a picture.
 */
#include "box_pictures.h"

#include <gtest/gtest.h>

#include <QtGui/QPixmap>
#include <QtWidgets/QMessageBox>

#include <filesystem>

ModalWatcher::Action picture_boxes(const std::string& name, std::vector<SeenBox>& boxes,
                                   QMessageBox::ButtonRole role) {
    auto answer = answer_boxes(boxes, role);
    // The vector is captured by reference, so it must outlive the watcher. Its size is read before
    // answer runs, which numbers the pictures from 1.
    return [name, answer, &boxes](QWidget* modal) {
        if (qobject_cast<QMessageBox*>(modal)) {
            std::filesystem::create_directories(ZK_SCREENSHOTS_DIR);
            const std::string file =
                std::string(ZK_SCREENSHOTS_DIR) + "/" + name + "-" + std::to_string(boxes.size() + 1) + ".png";
            EXPECT_TRUE(modal->grab().save(QString::fromStdString(file))) << file;
        }
        return answer(modal);
    };
}
