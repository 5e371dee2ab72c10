// UnservedUrl.h - what sluice-cat says when the library gives no stream for a URL: whether the
// config lists the URL's protocol at all, read from the config as the plugin manager reads it.
#ifndef SLUICE_TOOLS_CAT_UNSERVEDURL_H
#define SLUICE_TOOLS_CAT_UNSERVEDURL_H

#include <string>

namespace sluice::cat {

// The message for `shownUrl` (its password hidden already) that no plugin of the config at
// `configPath` took: a URL without a protocol, a protocol the config does not list (and the
// ones it does), or one it lists whose plugin did not load or refused the stream.
std::string UnservedUrlText(const std::string& shownUrl, const std::string& configPath);

}  // namespace sluice::cat

#endif  // SLUICE_TOOLS_CAT_UNSERVEDURL_H
