#pragma once

// For the targets that reach NTLM: gss-ntlmssp loses an OpenSSL library context on every
// credential acquisition (some 6 KiB; the library releases every credential and context
// it gets), and the leak checker's quick stacks end inside libcrypto, which has no frame
// pointers. Without this the leak check stops such a target at the first input that gets
// that far. Leaks of OpenSSL objects are left to the targets that never load the plug-in
// (the TLS and certificate targets), where they still stop the run.
extern "C" const char* __lsan_default_suppressions()
{
  return "leak:gssntlmssp.so\nleak:libcrypto.so\n";
}
