// What jog buttons and key-forwarding controls post to their dialog.
#include <gtest/gtest.h>

#include "config/figures/jog_button.h"
#include "platform/ui/virtual_key.h"

namespace vantor::corvel::figures {
namespace {

using ui::NotificationKind;

TEST(JogButton, KeysPostOncePerHoldAndTheSpaceBarStandsForTheButton) {
  struct Case {
    int controlId;
    NotificationKind kind;
    int key;
    bool autoRepeat;
    std::optional<JogPost> expected;
  };
  const Case cases[] = {
      // The space bar on 1019: one press and one release with 0x72.
      {1019, NotificationKind::kKeyDown, ui::kVirtualKeySpace, false, JogPost{kJogPressed, 0x72}},
      {1019, NotificationKind::kKeyDown, ui::kVirtualKeySpace, true, std::nullopt},
      {1019, NotificationKind::kKeyUp, ui::kVirtualKeySpace, false, JogPost{kJogReleased, 0x72}},
      {1024, NotificationKind::kKeyDown, ui::kVirtualKeySpace, false, JogPost{kJogPressed, 0x73}},
      // F4 on any forwarding control is the plus jog; releases post also after repeats.
      {1026, NotificationKind::kKeyDown, 0x73, false, JogPost{kJogPressed, 0x73}},
      {1026, NotificationKind::kKeyUp, 0x73, true, JogPost{kJogReleased, 0x73}},
      // The space bar on another control posts code 0.
      {1301, NotificationKind::kKeyDown, ui::kVirtualKeySpace, false, JogPost{kJogPressed, 0}},
      // An arrow key posts its own code.
      {1019, NotificationKind::kKeyDown, ui::kVirtualKeyLeft, false, JogPost{kJogPressed, 0x25}},
      // No key at all: nothing.
      {1019, NotificationKind::kClicked, 0, false, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto post = KeyPost(c.controlId, {.controlId = c.controlId, .kind = c.kind, .key = c.key,
                                            .autoRepeat = c.autoRepeat});
    ASSERT_EQ(post.has_value(), c.expected.has_value()) << c.controlId << " key " << c.key;
    if (!post) continue;
    EXPECT_EQ(post->number, c.expected->number);
    EXPECT_EQ(post->code, c.expected->code);
  }
}

TEST(JogButton, MouseOnAButtonOfAnotherIdPostsNothing) {
  EXPECT_EQ(MousePost(1019, true)->code, 0x72);
  EXPECT_EQ(MousePost(1019, true)->number, kJogPressed);
  EXPECT_EQ(MousePost(1024, false)->number, kJogReleased);
  EXPECT_EQ(MousePost(1024, false)->code, 0x73);
  EXPECT_FALSE(MousePost(1026, true).has_value());
  EXPECT_FALSE(MousePost(1, false).has_value());
}

}  // namespace
}  // namespace vantor::corvel::figures
