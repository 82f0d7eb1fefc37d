#pragma once

#include "platform/voExport.h"

#include <cstdint>
#include <exception>
#include <string>

namespace vo VOFTP_EXPORT {

/// Base of every error the library raises: a message and an integer code
/// (negative: the library's own checks; positive: system or protocol codes).
class Exception : public std::exception {
public:
  explicit Exception(std::string AMessage, int32_t AErrorCode = 0)
    : FMessage(std::move(AMessage)), FErrorCode(AErrorCode)
  {
  }

  const std::string& Message() const noexcept { return FMessage; }
  int32_t ErrorCode() const noexcept { return FErrorCode; }
  const char* what() const noexcept override { return FMessage.c_str(); }

private:
  std::string FMessage;
  int32_t FErrorCode;
};

/// Stream failures of the run time (open, create, read, write).
class EStreamError : public Exception {
  using Exception::Exception;
};
class EFOpenError : public EStreamError {
  using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
  using EStreamError::EStreamError;
};
class EReadError : public EStreamError {
  using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
  using EStreamError::EStreamError;
};
/// A string-list index outside 0..Count-1.
class EStringListError : public Exception {
  using Exception::Exception;
};
/// `TPersistent::Assign` from a source of a foreign class.
class EConvertError : public Exception {
  using Exception::Exception;
};
/// Date or time parts that do not form a valid value.
class EDateTimeError : public Exception {
  using Exception::Exception;
};
/// An operating-system call of the run time failed (code: the mapped system code).
class EOSError : public Exception {
  using Exception::Exception;
};

} // namespace VOFTP_EXPORT
