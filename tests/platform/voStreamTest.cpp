#include "platform/voStream.h"

#include "platform/voException.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace vo {
namespace {

TEST(MemoryStream, ReadWriteSeekAndSize)
{
  TMemoryStream stream;
  stream.WriteBuffer("hello", 5);
  EXPECT_EQ(stream.Size(), 5);
  EXPECT_EQ(stream.Position(), 5);
  stream.SetPosition(1);
  char buffer[8] = {};
  EXPECT_EQ(stream.Read(buffer, 8), 4);
  EXPECT_EQ(std::string(buffer, 4), "ello");
  EXPECT_EQ(stream.Read(buffer, 8), 0);
  EXPECT_EQ(stream.Seek(-2, TSeekOrigin::soEnd), 3);
  stream.WriteBuffer("p!!", 3);
  EXPECT_EQ(stream.DataString(), "help!!");
  stream.SetSize(2);
  EXPECT_EQ(stream.Position(), 2);
  EXPECT_THROW(stream.ReadBuffer(buffer, 1), EReadError);
  EXPECT_EQ(stream.Seek(-100, TSeekOrigin::soCurrent), 0);
  // Writing past the end: the gap reads as zeros, the rest is appended.
  stream.SetPosition(4);
  stream.WriteBuffer("xy", 2);
  EXPECT_EQ(stream.DataString(), std::string("he\0\0xy", 6));
  stream.SetPosition(5);
  stream.WriteBuffer("zzz", 3);
  EXPECT_EQ(stream.DataString(), std::string("he\0\0xzzz", 8));
}

TEST(MemoryStream, CopyFromWholeSourceOrCount)
{
  TMemoryStream source;
  source.WriteBuffer("abcdef", 6);
  TMemoryStream target;
  EXPECT_EQ(target.CopyFrom(source, 0), 6);
  source.SetPosition(2);
  EXPECT_EQ(target.CopyFrom(source, 3), 3);
  EXPECT_EQ(target.DataString(), "abcdefcde");
  EXPECT_THROW(target.CopyFrom(source, 5), EReadError);
  EXPECT_EQ(target.DataString(), "abcdefcde");
  EXPECT_EQ(target.CopyFrom(target, 0), 9); // from itself: the content doubles
  EXPECT_EQ(target.DataString(), "abcdefcdeabcdefcde");
}

class FileStreamTest : public testing::Test {
protected:
  void SetUp() override
  {
    FDir = std::filesystem::temp_directory_path() / ("vo-stream-" + std::to_string(::getpid()));
    std::filesystem::create_directories(FDir);
  }
  void TearDown() override { std::filesystem::remove_all(FDir); }
  std::string Path(const char* AName) const { return (FDir / AName).string(); }
  std::filesystem::path FDir;
};

TEST_F(FileStreamTest, CreateWriteReopenAndResize)
{
  {
    TFileStream file(Path("a.bin"), TFileMode::fmCreate);
    file.WriteBuffer("0123456789", 10);
  }
  {
    TFileStream file(Path("a.bin"), TFileMode::fmOpenReadWrite);
    EXPECT_EQ(file.Size(), 10);
    file.Seek(0, TSeekOrigin::soEnd);
    file.WriteBuffer("ab", 2);
    file.SetSize(4);
    EXPECT_EQ(file.Position(), 4);
  }
  TFileStream file(Path("a.bin"), TFileMode::fmOpenRead);
  char buffer[16] = {};
  EXPECT_EQ(file.Read(buffer, 16), 4);
  EXPECT_EQ(std::string(buffer, 4), "0123");
  EXPECT_THROW(file.WriteBuffer("x", 1), EWriteError);
}

// The stream keeps its position itself; what it reports must still be the file's own,
// after every kind of move, and the size must be the file's now, not a remembered one.
TEST_F(FileStreamTest, PositionFollowsEveryMoveAndSizeSeesOtherWriters)
{
  TFileStream file(Path("p.bin"), TFileMode::fmCreate);
  file.WriteBuffer("0123456789", 10);
  EXPECT_EQ(file.Position(), 10);
  EXPECT_EQ(file.Seek(-4, TSeekOrigin::soCurrent), 6);
  char buffer[8] = {};
  EXPECT_EQ(file.Read(buffer, 8), 4);
  EXPECT_EQ(std::string(buffer, 4), "6789");
  EXPECT_EQ(file.Position(), 10);
  EXPECT_EQ(file.Read(buffer, 8), 0);
  EXPECT_EQ(file.Position(), 10);
  file.SetPosition(2);
  file.WriteBuffer("ab", 2);
  EXPECT_EQ(file.Position(), 4);
  file.SetPosition(4); // where it is already
  EXPECT_EQ(file.Read(buffer, 2), 2);
  EXPECT_EQ(std::string(buffer, 2), "45");
  EXPECT_EQ(file.Seek(-1, TSeekOrigin::soEnd), 9);
  file.SetSize(3);
  EXPECT_EQ(file.Position(), 3);
  EXPECT_EQ(file.Size(), 3);
  {
    TFileStream other(Path("p.bin"), TFileMode::fmOpenReadWrite);
    other.Seek(0, TSeekOrigin::soEnd);
    other.WriteBuffer("xyz", 3);
  }
  EXPECT_EQ(file.Size(), 6);
  EXPECT_EQ(file.Position(), 3); // asking for the size moves nothing
  EXPECT_EQ(file.Read(buffer, 8), 3);
  EXPECT_EQ(std::string(buffer, 3), "xyz");

  TFileStream reader(Path("p.bin"), TFileMode::fmOpenRead);
  reader.SetPosition(1);
  EXPECT_THROW(reader.WriteBuffer("!", 1), EWriteError);
  EXPECT_EQ(reader.Position(), 1);
  EXPECT_EQ(reader.Read(buffer, 2), 2);
  EXPECT_EQ(std::string(buffer, 2), "1a");
}

// Moves cost no system call on a regular file, so the checks a seek made must still hold:
// no position before the start, a hole of zeros behind a write past the end. A pipe
// cannot move at all and still reads in order.
TEST_F(FileStreamTest, MovesKeepTheirRulesAndAPipeStillStreams)
{
  TFileStream file(Path("m.bin"), TFileMode::fmCreate);
  file.WriteBuffer("abc", 3);
  EXPECT_THROW(file.Seek(-4, TSeekOrigin::soCurrent), EStreamError);
  EXPECT_THROW(file.Seek(-1, TSeekOrigin::soBeginning), EStreamError);
  EXPECT_EQ(file.Position(), 3);
  EXPECT_EQ(file.Seek(2, TSeekOrigin::soEnd), 5);
  file.WriteBuffer("z", 1);
  EXPECT_EQ(file.Size(), 6);
  file.SetPosition(0);
  char buffer[8] = {};
  ASSERT_EQ(file.Read(buffer, 8), 6);
  EXPECT_EQ(std::string(buffer, 6), std::string("abc\0\0z", 6));

  const std::string fifo = Path("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] {
    TFileStream out(fifo, TFileMode::fmOpenWrite);
    out.WriteBuffer("0123", 4);
  });
  TFileStream in(fifo, TFileMode::fmOpenRead);
  writer.join();
  EXPECT_THROW(in.Seek(1, TSeekOrigin::soBeginning), EStreamError);
  ASSERT_EQ(in.Read(buffer, 8), 4);
  EXPECT_EQ(std::string(buffer, 4), "0123");
}

TEST_F(FileStreamTest, OpenErrorsNameTheFileAndTheReason)
{
  try {
    TFileStream file(Path("missing"), TFileMode::fmOpenRead);
    FAIL() << "opened a missing file";
  } catch (const EFOpenError& e) {
    EXPECT_NE(std::string(e.what()).find("missing"), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("No such file"), std::string::npos);
  }
  EXPECT_THROW(TFileStream(Path("no/such/dir/file"), TFileMode::fmCreate), EFCreateError);
}

} // namespace
} // namespace vo
