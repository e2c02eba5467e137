(() => {
  try {
    if (typeof performance === 'undefined' || typeof performance.getEntriesByType !== 'function') {
      return '[]';
    }
    const number = (value) => (typeof value === 'number' && isFinite(value) ? value : 0);
    const entries = Array.from(performance.getEntriesByType('resource')).slice(-500);
    return JSON.stringify(entries.map((entry) => ({
      name: String(entry.name || ''),
      duration: number(entry.duration),
      transferSize: number(entry.transferSize),
      encodedBodySize: number(entry.encodedBodySize),
      responseStatus: number(entry.responseStatus),
    })));
  } catch (error) {
    return '[]';
  }
})()
