// The text-cell window of the client: its presentation space and the showing of the page.
#include "display/text_cell_window.h"

TextCellWindow textCellWindow = {};
