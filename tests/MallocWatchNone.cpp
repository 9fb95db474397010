// A sanitizer's runtime owns malloc: no count (MallocWatch.h).

#include "MallocWatch.h"

namespace malloc_watch {

bool Available() { return false; }
void Start() {}
long Stop() { return 0; }

}  // namespace malloc_watch
