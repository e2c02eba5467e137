(() => {
  try {
    const text = (value) => (typeof value === 'string' ? value : '');
    const size = (value) => (typeof value === 'number' && isFinite(value) && value > 0 ? value : 0);
    const hasWindow = typeof window !== 'undefined';
    return JSON.stringify({
      url: typeof location === 'undefined' ? '' : text(String(location.href)),
      title: typeof document === 'undefined' ? '' : text(document.title),
      width: hasWindow ? size(window.innerWidth) : 0,
      height: hasWindow ? size(window.innerHeight) : 0,
    });
  } catch (error) {
    return '{}';
  }
})()
