/*
 * Keeps the channel's existing path-buffer mapping in the kernel link once its header fits, and
 * closes it again.
 */
#include "kernel/path/path_buffer_link.h"

#include "common/kernel_object_names.h"
#include "common/path_buffer.h"

namespace vantor::kernel {

bool OpenPathBuffer(Kernel& kernel) {
  if (kernel.instance.channel == common::Channel::NoCan) return false;
  auto mapping = os::Mapping::Open(
      common::ChannelObjectName(kernel.instance.channel, common::ChannelObject::PathBufferMapping));
  if (!mapping) return false;
  if (mapping->data() == nullptr || mapping->size() < common::kPathBufferHeaderSize) return false;
  // Every earlier return leaves the link's mapping untouched.
  kernel.link.pathBufferMapping = mapping.take();
  return true;
}

void ClosePathBuffer(Kernel& kernel) { kernel.link.pathBufferMapping.Close(); }

}  // namespace vantor::kernel
