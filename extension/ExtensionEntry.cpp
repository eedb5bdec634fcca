// The shared library itself: its code is the static core, linked whole.
