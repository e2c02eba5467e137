#include "cdp/socket.hpp"

#include <atomic>

namespace vistrel::cdp {

namespace {

std::atomic<const Resolver*> replacement_resolver{nullptr};

}  // namespace

const Resolver& current_resolver() {
  const Resolver* replacement = replacement_resolver.load();
  return replacement != nullptr ? *replacement : system_resolver();
}

ScopedResolver::ScopedResolver(const Resolver& replacement)
    : previous_(replacement_resolver.exchange(&replacement)) {}

ScopedResolver::~ScopedResolver() { replacement_resolver.store(previous_); }

}  // namespace vistrel::cdp
