#include "gui/locales/qt_translation_resources.h"

#include <QtCore/QDir>

#include <mutex>

// Q_INIT_RESOURCE must be used outside any namespace.
static void init_qt_translations_resource() { Q_INIT_RESOURCE(qt_translations); }

void register_qt_translation_resources() {
    static std::once_flag once;
    std::call_once(once, init_qt_translations_resource);
}
