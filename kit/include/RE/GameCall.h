#pragma once

// Marks a function that calls game code through a pointer. The C++ type the kit gives such a
// pointer is its own (the game's compiler attaches none we could match), so clang's check of
// function types at indirect calls would flag every one.
#if defined(__clang__)
#define RE_CALLS_GAME_CODE __attribute__((no_sanitize("function")))
#else
#define RE_CALLS_GAME_CODE
#endif
