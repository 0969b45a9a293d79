// While a FailingAtomicWrites lives, every WriteFileAtomic fails as the
// creation of its temporary file would, with the given errno (a folder in
// the way: EISDIR). Tests of the paths a failed save takes use it; it stops
// root as well, which folder permissions do not.
#pragma once
#include <cerrno>

#include "runtime/util.h"

class FailingAtomicWrites {
 public:
  explicit FailingAtomicWrites(int error = EISDIR) { WriteFileAtomicFailForTesting(error); }
  ~FailingAtomicWrites() { WriteFileAtomicFailForTesting(0); }
  FailingAtomicWrites(const FailingAtomicWrites &) = delete;
  FailingAtomicWrites &operator=(const FailingAtomicWrites &) = delete;
};
