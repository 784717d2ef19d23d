#pragma once
// The Qt translation files under ":/translations/": "<locale name in lower
// case>.qm" for form texts and "qt_cs.qm", Qt's own Czech texts.

// Registers the resource set; later calls do nothing. The registration lasts
// until the process exits.
void register_qt_translation_resources();
