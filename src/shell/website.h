#pragma once

// The maker's website, opened by the logo on both windows. A reserved example
// domain stands until the maker's own address is known.
inline constexpr char website_address[] = "https://www.cordelune.example/";

// Asks the desktop to show the website in the user's browser; the outcome is
// not looked at.
void open_website();
