// The daemon's reads: one listed in the guide, one listed in another case,
// one not listed.
void Reads() {
  Setting("www.port", 8000L);
  Setting("WWW.LISTEN_LOOPBACK", "no");
  Setting("www.forgotten", "");
}
