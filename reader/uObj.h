// The reader library's three functions, as the commands call them: declared
// by the library's own header, which program and library compile against.
#ifndef ZELVIK_READER_UOBJ_H
#define ZELVIK_READER_UOBJ_H

#include "preadcard/preadcard.h"

#endif
