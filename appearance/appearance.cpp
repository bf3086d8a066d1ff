// Appearance settings.
