#pragma once
// A value of a virtual device's model, read to judge a run by.

// The model value key of device ("ox952:1:1"); -1, with the refusal on
// stderr, when the virtual hardware refuses.
double model_value(const char* device, const char* key);
