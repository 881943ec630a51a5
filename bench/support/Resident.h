#pragma once

// Resident set size of this process in bytes (Linux; 0 elsewhere).
long long residentBytes();
