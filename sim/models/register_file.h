#pragma once
// Model "register-file": every cell reads back the low byte last written to it.
// Stands in for cards without a model of their family.
//   keys: "cell:<window>:<offset>"  the byte of a cell (set and get)
#include <memory>

#include "card_model.h"

namespace sim {

std::unique_ptr<CardModel> create_register_file(const CardSetup& setup);

} // namespace sim
