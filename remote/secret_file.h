#pragma once
// The shared secret a board server asks of its clients, read from a file on
// either side. The file must be a regular file of this user that nobody else
// may read or write (as ssh wants of a key); its content, less one trailing
// line end, is the secret, kSecretMinimum to kSecretLimit bytes. The secret is never logged, shown
// or echoed.

#include <string>
#include <string_view>

#include "link/failure.h"

namespace qv {

inline constexpr std::size_t kSecretLimit = 1024;
// Shorter secrets are refused: a guesser's reach grows fast below this.
inline constexpr std::size_t kSecretMinimum = 16;

// Failure: names the file and the fix, never the content; the errno of an
// open or read that failed, else bad_content (a file not fit to hold it).
struct SecretFile : Failure {
  std::string secret;
};

SecretFile ReadSecretFile(const std::string& path);

// Compares in time that depends on the secret's length only, not on where
// a guess first differs.
bool SameSecret(std::string_view given, std::string_view secret);

}  // namespace qv
