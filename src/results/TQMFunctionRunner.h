#pragma once
// Fills the function-runner slots this library owns: SQL fetches, typed reads
// with a query filter, definitions from JSON, the static result and the
// DynamicSql result, the two paginated kinds (local and server), the online
// ("QueryAPI"), real-time ("RTFunction"), post-redirect-get, filtered-model
// and HTTP kinds, all on the installed store (StoreServices::shared(), else
// the shared store). The demo and tests call it at start-up: a static
// registration alone may be dropped by the linker. Calling it again is harmless.
namespace tq::results {

void registerFunctionRunner();

}  // namespace tq::results
