(async () => {
  try {
    if (typeof caches === 'undefined' || typeof caches.keys !== 'function') return '[]';
    const names = await caches.keys();
    return JSON.stringify(Array.from(names).slice(0, 50).map(String));
  } catch (error) {
    return '[]';
  }
})()
