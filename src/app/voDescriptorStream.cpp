#include "app/voDescriptorStream.h"

#include "platform/voException.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace vo {

namespace {

std::string SystemReason()
{
  return std::strerror(errno);
}

} // namespace

TvoDescriptorStream::~TvoDescriptorStream()
{
  ::close(FHandle);
}

int64_t TvoDescriptorStream::Read(void* ABuffer, int64_t ACount)
{
  ssize_t done = 0;
  do
    done = ::pread(FHandle, ABuffer, static_cast<size_t>(ACount), FPosition);
  while (done < 0 && errno == EINTR);
  if (done < 0)
    throw EReadError("The file could not be read: " + SystemReason());
  FPosition += done;
  return done;
}

int64_t TvoDescriptorStream::Write(const void* ABuffer, int64_t ACount)
{
  ssize_t done = 0;
  do
    done = ::pwrite(FHandle, ABuffer, static_cast<size_t>(ACount), FPosition);
  while (done < 0 && errno == EINTR);
  if (done < 0)
    throw EWriteError("The file could not be written: " + SystemReason());
  FPosition += done;
  return done;
}

int64_t TvoDescriptorStream::Seek(int64_t AOffset, TSeekOrigin AOrigin)
{
  const int64_t size = AOrigin == TSeekOrigin::soEnd ? Size() : 0;
  FPosition = SeekTarget(AOffset, AOrigin, FPosition, size);
  return FPosition;
}

int64_t TvoDescriptorStream::Size()
{
  struct stat facts {};
  if (::fstat(FHandle, &facts) != 0)
    throw EReadError("The file's size could not be read: " + SystemReason());
  return facts.st_size;
}

void TvoDescriptorStream::SetSize(int64_t ANewSize)
{
  if (::ftruncate(FHandle, ANewSize) != 0)
    throw EWriteError("The file's size could not be set: " + SystemReason());
}

} // namespace vo
