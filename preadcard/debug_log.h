// PREADCARD_DEBUG: when set to a non-empty value, the backends name each
// failing call to their reader stack on standard error.
#ifndef PREADCARD_DEBUG_LOG_H
#define PREADCARD_DEBUG_LOG_H

namespace preadcard {

bool DebugEnabled();

}  // namespace preadcard

#endif
