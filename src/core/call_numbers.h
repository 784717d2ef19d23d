#pragma once
// Call numbers of the exported functions: a failing export returns number * 1000 + code.

struct FunctionNumberRow {
    int number;
    const char* name;
};

// Rows 1..48 in number order, ended by {-1, nullptr}.
extern const FunctionNumberRow function_numbers[];

// Call number of an export name (exact byte comparison), or 0.
int call_number_of(const char* name);

// What a failing export returns: its call number * 1000 + code, or the bare
// code when name is not an export's.
int call_code(const char* name, int code);

// Name of a call number, or null.
const char* function_name_of(int number);
