/*
 * Builds the texts shown for library answers: latency times, the eight data words, and an axis's
 * last error. It also merges the software limits edited in the dialog into a library record,
 * leaving its other words untouched.
 */
#include "testprog/library_texts.h"

#include <cstdio>

#include "testprog/result_display.h"

namespace vantor::testprog {

std::string LibraryLatencyText(const LinkoraTimingRecord& timing) {
  char text[256];
  // Each line ends in "\n\r" as the other texts do; all five values print as unsigned.
  std::snprintf(text, sizeof(text),
                "Gewünschte Interruptperiode [µs]: %u\n\r"
                "Latenzzeit [µs] der Interrupts: Min. = %u Max. = %u\n\r"
                "Latenzzeit [µs] der Dpc        : Min. = %u Max. = %u",
                static_cast<unsigned>(timing.CycleMicroseconds),
                static_cast<unsigned>(timing.InterruptIntervalMin),
                static_cast<unsigned>(timing.InterruptIntervalMax),
                static_cast<unsigned>(timing.CompletionIntervalMin),
                static_cast<unsigned>(timing.CompletionIntervalMax));
  return text;
}

std::string DataRecordText(const LinkoraKernelDataRecord& data) {
  std::string text;
  char line[40];
  for (int word = 0; word < 8; ++word) {
    std::snprintf(line, sizeof(line), "lTest%d = %d\n\r", word + 1,
                  static_cast<int>(static_cast<std::int32_t>(data.Words[word])));
    text += line;
  }
  return text;
}

std::string AxisErrorText(std::uint32_t code) {
  return code == 0 ? std::string("Nicht benutzt.") : ErrorCodeText(code);
}

void ApplySoftwareLimits(LinkoraSwlsRecord& record, const EditedSoftwareLimits& edited) {
  // Only the low eight bits of the enable mask are replaced. For example, mask 0x1F0F with onMask
  // 0x03 becomes 0x1F03.
  record.EnableMask = (record.EnableMask & ~0xFFu) | (edited.onMask & 0xFFu);
  // Limits are copied for the eight edited coordinates only; the record's remaining entries stay
  // as read.
  for (std::size_t axis = 0; axis < edited.negative.size(); ++axis) {
    record.NegLimit[axis] = edited.negative[axis];
    record.PosLimit[axis] = edited.positive[axis];
  }
}

}  // namespace vantor::testprog
