// The shared library every test links: the app's libraries, whole, and nothing of its own. A
// shared library needs at least one source file of its own.
