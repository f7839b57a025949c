/*
 * Supplies the shared message sink that shows nothing, as one function-local static instance
 * returned by reference.
 */
#include "reception/UserMessages.h"

namespace {
class SilentMessages final : public UserMessages {
  public:
    void show(const std::string&, const std::string&, MessageIcon) override {}
};
} // namespace

UserMessages& UserMessages::silent() {
    static SilentMessages messages;
    return messages;
}
