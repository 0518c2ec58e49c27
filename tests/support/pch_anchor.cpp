// Gives the shared precompiled headers of the tests a target to be built by.
