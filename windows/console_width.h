// Cells a character takes in a Windows console's screen buffer, for the
// layout of chat text (linux/screen_text.h). mingw has no wcwidth.
//
// A console is a grid of cells and the program must never write more into a
// row than the row holds, or the console wraps it itself; so where consoles
// differ, the larger count is taken:
// - East Asian wide and fullwidth characters take 2 (conhost gives them two
//   cells; Wine gives them one cell that a terminal shows two columns wide),
//   and so does every other character that glibc's wcwidth counts two: the
//   terminal under Wine draws it that wide.
// - Every character above U+FFFF takes 2: it is two UTF-16 units, and
//   consoles that do not join a surrogate pair (Wine, the legacy conhost) put
//   each unit in a cell of its own; conhost shows emoji two cells wide.
// - Combining marks and other zero-width characters take 1: the console
//   stores them in a cell of their own instead of joining them to the
//   character before (conhost and Wine alike; a terminal under Wine may then
//   draw the rest of the row one column to the left, never past its end).
// - Controls cannot be shown: -1.
#pragma once

int consoleCellWidth(char32_t c);
