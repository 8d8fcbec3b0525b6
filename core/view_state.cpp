// Placeholder until the viewer's spine lands.
