#pragma once
// The embedded catalogs and Qt translation files under ":/translations/".

// Registers the resource set; later calls do nothing. The registration lasts
// until the process exits. Every locale is built after this has run.
void register_translation_resources();
