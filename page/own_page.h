// Telling this program's own pages from other files named "Index.html".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/host.h"

namespace tamblo {

/// Whether `start`, the first bytes of a file (or all of it), begins as every page of this
/// program begins, in any of its versions and either page style: the lines of the head up to
/// the title (classic), or up to the generator (modern).
bool BeginsAsOwnPage(std::string_view start);

/// Whether the file at `path` is a page that this program did not write and so must stay: a
/// file that can be read and does not begin as an own page, or one that may not be read at
/// all. Nothing there, a link, a pipe, a device or a file that another program holds open
/// without sharing it is no one's page. `listed`: the attributes
/// that the listing of its folder gave the name, when there is one. Raises nothing.
///
/// With `to_compare`, a page of this program found there is left open in it, as
/// Host::OpenToCompare opens it, so that the page is compared with it without opening it
/// again (on a share each open and close is a round trip); null when there is none to
/// compare with. `size`: then its length.
bool IsForeignPage(Host& host, const std::string& path, const uint32_t* listed = nullptr,
                   std::unique_ptr<InputFile>* to_compare = nullptr, uint64_t* size = nullptr);

}  // namespace tamblo
