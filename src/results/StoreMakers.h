#pragma once
// Lets the store make the result sets it cannot link: installs the maker of
// lazily read result sets (TQMDataManager::setDynamicResultsMaker) and the
// server reader of its online item lookups (TQMDataManagerRDS::install). Hosts
// and tests call it once at start-up; a static registration would be dropped
// by the linker when nothing else of its file is used.

namespace tq::results {

void registerStoreMakers();

}  // namespace tq::results
