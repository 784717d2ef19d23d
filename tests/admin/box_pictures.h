#pragma once
// Pictures of the message boxes a GUI test meets, among the screenshots, so
// that their texts can be seen in both languages.
#include <string>
#include <vector>

#include "support/modal_watcher.h"

// Records the boxes and saves a picture of each as <name>-<n>.png among the
// screenshots before pressing its button of role.
ModalWatcher::Action picture_boxes(const std::string& name, std::vector<SeenBox>& boxes,
                                   QMessageBox::ButtonRole role);
