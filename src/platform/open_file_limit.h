// The process's limit on open descriptors. Each connection holds one, so the
// usual soft limit of 1024 lets a burst of slow connections lock everyone
// else out long before the system would.
#pragma once

namespace zelvane::platform {

// Raises the soft limit on open descriptors to the hard limit. Returns
// false when the limit cannot be read or set; the old limit then stays.
bool raise_open_file_limit();

}  // namespace zelvane::platform
