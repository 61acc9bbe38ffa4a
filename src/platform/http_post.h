// The seam's POST, beside its GET (platform.h), for the few callers that send a body.
#pragma once

#include <string>

#include "platform/platform.h"

namespace orvel::platform {

// One POST of `body` (its Content-Type among the headers), under the same rules as
// httpGet: the address checked, no header value with a control character, the time
// limit over the whole exchange, the reply's body cut at the cap, the key only to the
// origin named. Only 307 and 308 are followed, with the body: a 301, 302 or 303 would
// turn it into a GET, so it comes back as the answer.
Result<HttpResult> httpPost(const std::string& url, const std::string& body, const HttpGetOptions& options);

}  // namespace orvel::platform
