// Base of the files the system keeps for itself beside the executables: the
// whole serialised text, padded with 1 to 16 zero bytes, enciphered with
// AES-128 block by block under the local-data key (a build setting). No lock:
// one thread uses an object at a time.
#pragma once

#include <cstddef>
#include <string>

#include "common/AES.h"

class CLocalData {
 public:
  static constexpr std::size_t kMaxFileBytes = 1024 * 1024;

  CLocalData();
  virtual ~CLocalData();
  // The deciphered text, ended by the image's zero bytes.
  virtual bool Parse(const char* text);
  // The text to store; false (or an empty text) leaves the file untouched.
  virtual bool Serialise(std::string& text);

  // Writes a temporary file beside the stored path and renames it over the
  // old file, so an interrupted save leaves the previous file whole; in a
  // folder that cannot take the temporary file, rewrites the file in place.
  void Save();
  // Stores the path (also when the file then fails to open), then reads,
  // deciphers and parses the file. Only a regular file of at most
  // kMaxFileBytes is read; anything else (a FIFO, a device, a huge file)
  // loads nothing and returns false.
  bool Load(const std::wstring& path);
  bool Load();

 protected:
  std::wstring m_path;
  AES m_aes;
};
